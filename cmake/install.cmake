# Install rules and the Debian package.
#
# `cmake --install` puts the program in <prefix>/bin and its manual page,
# compressed, in <prefix>/share/man/man1; DESTDIR is honoured. With
# TALLOWMERRIN_DEBIAN_PACKAGE, which the build behind `make package` turns on,
# the files are as a Debian package has them: the program stripped as dh_strip
# strips it, and the copyright file and the changelog in
# <prefix>/share/doc/tallowmerrin.

include(GNUInstallDirs)

option(TALLOWMERRIN_DEBIAN_PACKAGE "Install as the Debian package has it: stripped, with copyright and changelog" OFF)

# TALLOWMERRIN_VERSION comes from cmake/version.cmake.

if(NOT WIN32)
  find_program(GZIP_EXECUTABLE gzip REQUIRED)

  # gzip -9 for the smallest file, -n so the bytes do not carry a timestamp.
  function(tallowmerrin_gzip source output)
    get_filename_component(name ${output} NAME_WLE)
    get_filename_component(dir ${output} DIRECTORY)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
      COMMAND ${GZIP_EXECUTABLE} -9nf ${dir}/${name}
      DEPENDS ${source}
      VERBATIM)
  endfunction()

  # The page with the version filled in, as --version prints it.
  configure_file(${PROJECT_SOURCE_DIR}/docs/tallowmerrin.1 ${PROJECT_BINARY_DIR}/man-source/tallowmerrin.1 @ONLY)
  set(man_page_gz ${PROJECT_BINARY_DIR}/man/tallowmerrin.1.gz)
  tallowmerrin_gzip(${PROJECT_BINARY_DIR}/man-source/tallowmerrin.1 ${man_page_gz})
  set(doc_outputs ${man_page_gz})
  if(TALLOWMERRIN_DEBIAN_PACKAGE)
    set(changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
    tallowmerrin_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog_gz})
    list(APPEND doc_outputs ${changelog_gz})
  endif()
  add_custom_target(man_page ALL DEPENDS ${doc_outputs})

  install(TARGETS tallowmerrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TALLOWMERRIN_DEBIAN_PACKAGE)
    # The symbols, the compiler's .comment and the .note section go, as
    # lintian expects.
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                    --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tallowmerrin\"
                  COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallowmerrin)
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tallowmerrin)
  set(CPACK_PACKAGE_VERSION ${TALLOWMERRIN_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_CONTACT "tallowmerrin developers <tallowmerrin@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "synthesizes a fixed piece of music and plays it")
  # The extended description; CPack indents it for the control file, marks
  # the empty line as a paragraph break and puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A console program that synthesizes one fixed piece of instrumental music,
32 bars at 112 beats per minute (68.57 seconds), from built-in note tables
and sound formulas. Twelve synthesized voices, from kick drum to pad, play
through a ping-pong echo, a fade-in, a fade-out and a soft saturation.

The piece is written as a 16-bit stereo 44100 Hz WAV file, the same file
sample for sample on every run, and then played through ALSA's default
device until it ends or ESC is pressed.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies from the binary's shared libraries, through dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The same package from every build of the same source: the directories'
  # modes fixed rather than taken from the umask, and every member's time the
  # one of packaging/cpack-project-config.cmake (the last commit's).
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_TALLOWMERRIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-project-config.cmake)
  include(CPack)
endif()
