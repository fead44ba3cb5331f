# Writes OUT, a C++ source holding each file of FILES (under DIR) as a string, so a program
# carries them in its binary and needs nothing on disk or on the network at run time (the
# simulator's console, quorva's completion scripts):
#   cmake -DDIR=... -DOUT=... -DFILES="a.html;b.js" -DHEADER=Console.h -DNAMESPACE=cloudsim
#         -DTYPE=UiFile -DARRAY=kUiFiles -DCOUNT=kUiFileCount -P QuorvaEmbed.cmake
# TYPE is a struct of {name, type, data, size} (const char*, const char*, const char*, size_t).
set(body "// Generated from ${DIR} by QuorvaEmbed.cmake; edit the files there.\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\nconst ${TYPE} ${ARRAY}[] = {\n")
foreach(name ${FILES})
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  # Short literal pieces keep compilers' limits on one literal's length at bay.
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n     \"" escaped "${escaped}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "application/octet-stream")
  endif()
  string(APPEND body "    {\"${name}\", \"${type}\",\n     \"${escaped}\",\n     ${size}},\n")
endforeach()
string(APPEND body "};\nconst size_t ${COUNT} = sizeof(${ARRAY}) / sizeof(${ARRAY}[0]);\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${body}")
file(RENAME ${OUT}.tmp ${OUT})
