# Run by CPack on its staging tree before the package is made: compresses the manual pages and
# the changelog with gzip -9n (no name or time stamp inside, so the same files give the same bytes).
file(GLOB_RECURSE compress LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.1"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/quorl-terminal/changelog")
if(NOT compress)
  message(FATAL_ERROR "package_compress: no manual page or changelog under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(path ${compress})
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package_compress: gzip ${path} failed")
  endif()
endforeach()
