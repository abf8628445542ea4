# Read by cpack before it packages: Depends of the Debian package from the shared libraries that the
# program and its FFmpeg module link, as dpkg-shlibdeps finds them.
if(CPACK_GENERATOR STREQUAL "DEB")
    file(REMOVE_RECURSE "${CPACK_SONABIN_WORK_DIR}")
    file(MAKE_DIRECTORY "${CPACK_SONABIN_WORK_DIR}/debian")
    file(WRITE "${CPACK_SONABIN_WORK_DIR}/debian/control" "") # dpkg-shlibdeps wants one
    execute_process(COMMAND dpkg-shlibdeps -O ${CPACK_SONABIN_ELF_FILES}
                    WORKING_DIRECTORY "${CPACK_SONABIN_WORK_DIR}"
                    OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibsErrors RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]*)")
        message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibsErrors}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
