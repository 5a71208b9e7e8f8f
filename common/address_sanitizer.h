// HALVORN_ADDRESS_SANITIZER is defined when the code is built with
// AddressSanitizer, by either compiler.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HALVORN_ADDRESS_SANITIZER 1
#endif
