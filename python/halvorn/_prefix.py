# The installed prefix whose libraries the package looks for after
# HALVORN_LIBRARY_DIR and before the system's: written when the package is
# built for one, None when it is not.
PREFIX = None
