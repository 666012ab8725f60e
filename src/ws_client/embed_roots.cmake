# cmake -DIN=<pem bundle> -DOUT=<file.cpp> -P embed_roots.cmake
# Writes the bundle into a C++ source as a byte array behind web_roots_pem().
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
if(hex_len EQUAL 0)
  message(FATAL_ERROR "empty root certificate bundle: ${IN}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN} at build time; do not edit.\n"
  "#include \"ws_client/web_roots.h\"\n\n"
  "namespace sorn::ws_client {\n\nnamespace {\n"
  "const unsigned char kRoots[] = {\n${bytes}};\n}  // namespace\n\n"
  "std::string_view web_roots_pem() {\n"
  "  return std::string_view(reinterpret_cast<const char*>(kRoots), sizeof kRoots);\n}\n\n"
  "}  // namespace sorn::ws_client\n")
file(RENAME "${OUT}.tmp" "${OUT}")
