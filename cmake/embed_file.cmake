# dbc_embed_file(INPUT OUTPUT NAME): writes a header holding INPUT's bytes as `inline constexpr unsigned
# char NAME[]`, rewritten when INPUT changes (it is a configure dependency).
function(dbc_embed_file input output name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes
         "${bytes}")
  file(CONFIGURE OUTPUT ${output} CONTENT
       "// Generated from ${input}.\n#pragma once\n\ninline constexpr unsigned char ${name}[] = {\n    ${bytes}\n};\n")
endfunction()
