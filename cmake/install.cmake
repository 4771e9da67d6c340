# What `cmake --install` (and `make install`) places under the prefix: the two
# programs, their manual pages, and in share/doc/tolbek the README, the example
# station's TOLBEK.CNF and TOLBEK.HLP, the fbb event script, the copyright and
# the changelog.
# Manual pages and the changelog are installed compressed with gzip -9n, the
# form Debian wants and man reads.
include(GNUInstallDirs)

# A Release install strips the programs, as `cmake --install --strip` does.
install(CODE "
if(\"\${CMAKE_INSTALL_CONFIG_NAME}\" STREQUAL \"Release\")
  set(CMAKE_INSTALL_DO_STRIP 1)
endif()")
install(TARGETS tolbek tolbek-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compressed at install time, so that an install after any build finds them.
set(TOLBEK_GZIPPED ${CMAKE_BINARY_DIR}/gzipped)
function(tolbek_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  install(CODE "
file(MAKE_DIRECTORY \"${TOLBEK_GZIPPED}\")
execute_process(COMMAND gzip -9n -c \"${source}\"
                OUTPUT_FILE \"${TOLBEK_GZIPPED}/${name}.gz\"
                RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR \"gzip failed on ${source}\")
endif()")
  install(FILES ${TOLBEK_GZIPPED}/${name}.gz DESTINATION ${destination})
endfunction()

tolbek_install_gzipped(${CMAKE_SOURCE_DIR}/man/tolbek.8 ${CMAKE_INSTALL_MANDIR}/man8)
tolbek_install_gzipped(${CMAKE_SOURCE_DIR}/man/tolbek-decode.1 ${CMAKE_INSTALL_MANDIR}/man1)
tolbek_install_gzipped(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})

install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_SOURCE_DIR}/examples/station/TOLBEK.CNF
  ${CMAKE_SOURCE_DIR}/examples/station/TOLBEK.HLP
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The event script for fbb, as an example to copy (not executable there).
install(FILES ${CMAKE_SOURCE_DIR}/examples/fbb/tolbek-event
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
