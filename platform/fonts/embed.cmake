# Turns a binary file into a C++ source that defines its bytes.
# -DIN=file -DOUT=file -DNAME=symbol
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "#include <cstddef>\n#include <cstdint>\nnamespace zk::embedded {\nextern const std::uint8_t ${NAME}[${size}] = {\n${bytes}\n};\nextern const std::size_t ${NAME}_size = ${size};\n}\n")
file(RENAME ${OUT}.tmp ${OUT})
