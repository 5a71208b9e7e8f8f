/* A C host built against the installed libraries: one call of each export.
 * usage: host_c SAMPLES OUT — prints the report's first line and the two
 * results. */
#include <halvorn/bmp_image.h>
#include <halvorn/exif_info.h>
#include <halvorn/text_bmp.h>

#include <stdio.h>
#include <uchar.h>

/* The UTF-16 form of an ASCII path, or of two joined by a slash. */
static const char16_t* Path(char16_t* out, size_t capacity, const char* folder, const char* name) {
  size_t n = 0;
  for (const char* c = folder; *c != '\0' && n + 1 < capacity; ++c) out[n++] = (char16_t)*c;
  if (n + 1 < capacity) out[n++] = u'/';
  for (const char* c = name; *c != '\0' && n + 1 < capacity; ++c) out[n++] = (char16_t)*c;
  out[n] = u'\0';
  return out;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char16_t a[4096], b[4096], c[4096];
  const char16_t* report = EXIFInfo(Path(a, 4096, argv[1], "exif/Canon_40D.jpg"), u"");
  for (const char16_t* unit = report; *unit != u'\r' && *unit != u'\0'; ++unit) putchar((char)*unit);
  putchar('\n');
  printf("Text2BMP %d\n", (int)Text2BMP(Path(a, 4096, argv[2], "c-text.bmp"), Path(b, 4096, argv[1], "text/notes.txt"),
                                        120, 320, 16));
  printf("BMPImage %d\n", (int)BMPImage(Path(a, 4096, argv[1], "bmp/base.bmp"), Path(b, 4096, argv[1], "bmp/overlay.bmp"),
                                        10, 20, 1, Path(c, 4096, argv[2], "c-composed.bmp")));
  return 0;
}
