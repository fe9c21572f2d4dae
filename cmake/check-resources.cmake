# kruv.exe holds its manifest and its version resource:
#   cmake -DPROGRAM=kruv.exe -DVERSION=1.2 -P check-resources.cmake
file(STRINGS "${PROGRAM}" manifest REGEX "longPathAware|requestedExecutionLevel|supportedOS")
foreach(wanted "<longPathAware[^>]*>true</longPathAware>" "level=\"asInvoker\""
               "supportedOS Id=\"{8e0f7a12")
  if(NOT manifest MATCHES "${wanted}")
    message(FATAL_ERROR "${PROGRAM}: no ${wanted} in its manifest")
  endif()
endforeach()
if(manifest MATCHES "activeCodePage")
  message(FATAL_ERROR "${PROGRAM}: its manifest changes the ANSI code page")
endif()
file(STRINGS "${PROGRAM}" version ENCODING UTF-16LE LENGTH_MINIMUM 3)
foreach(wanted "ProductName" "KRUV" "ProductVersion" "${VERSION}" "OriginalFilename" "kruv.exe")
  list(FIND version "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: no \"${wanted}\" in its version resource")
  endif()
endforeach()
