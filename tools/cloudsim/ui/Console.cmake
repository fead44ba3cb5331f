# The console's HTML, CSS and JavaScript become ConsoleFiles.cpp of the simulator's binary.
set(QUORVA_CONSOLE_FILES index.html console.css console.js)
set(QUORVA_CONSOLE_DEPENDS)
foreach(name ${QUORVA_CONSOLE_FILES})
  list(APPEND QUORVA_CONSOLE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/${name})
endforeach()
set(QUORVA_CONSOLE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/ConsoleFiles.cpp)
add_custom_command(OUTPUT ${QUORVA_CONSOLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/ui -DOUT=${QUORVA_CONSOLE_SOURCE}
    "-DFILES=${QUORVA_CONSOLE_FILES}" -DHEADER=Console.h -DNAMESPACE=cloudsim -DTYPE=UiFile -DARRAY=kUiFiles
    -DCOUNT=kUiFileCount -P ${PROJECT_SOURCE_DIR}/cmake/QuorvaEmbed.cmake
  DEPENDS ${QUORVA_CONSOLE_DEPENDS} ${PROJECT_SOURCE_DIR}/cmake/QuorvaEmbed.cmake VERBATIM)
target_sources(quorva-cloudsim PRIVATE ${QUORVA_CONSOLE_SOURCE})
target_include_directories(quorva-cloudsim PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
