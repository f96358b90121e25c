# Writes SRC's bytes as a C++ source (DST) defining `const char NAME[]` (NUL-terminated) and
# `const unsigned long NAME_size`.
file(READ ${SRC} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE ${DST}.part "// Made by the build from ${SRC}.\nextern const char ${NAME}[] = {${bytes}0};\n"
     "extern const unsigned long ${NAME}_size = ${size};\n")
file(RENAME ${DST}.part ${DST})
