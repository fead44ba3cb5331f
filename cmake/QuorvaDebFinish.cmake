# Run by cpack after it built the packages (CPACK_POST_BUILD_SCRIPTS); finishes each .deb as
# Debian's own tools would:
# - CPack gives a package of shared libraries a postinst and a postrm that call ldconfig;
#   Debian refreshes the linker cache with dpkg's ldconfig trigger, which replaces them.
# - CPack strips programs and shared libraries only; static libraries lose their debugging
#   sections here (strip --strip-debug, as dh_strip does).
find_program(QUORVA_STRIP NAMES strip REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  set(changed OFF)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(postinst ${tree}/DEBIAN/postinst)
  if(EXISTS ${postinst})
    file(READ ${postinst} script)
    if(script MATCHES "ldconfig")
      file(REMOVE ${postinst} ${tree}/DEBIAN/postrm)
      file(WRITE ${tree}/DEBIAN/triggers "activate-noawait ldconfig\n")
      set(changed ON)
    endif()
  endif()
  file(GLOB_RECURSE archives ${tree}/usr/*.a)
  foreach(archive IN LISTS archives)
    execute_process(COMMAND ${QUORVA_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
                            ${archive} COMMAND_ERROR_IS_FATAL ANY)
    set(changed ON)
  endforeach()
  if(changed)
    # The md5sums cover the data files: they change with the stripped archives.
    execute_process(COMMAND find usr -type f -exec md5sum {} +
                    WORKING_DIRECTORY ${tree} OUTPUT_FILE ${tree}/DEBIAN/md5sums COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group -b ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
