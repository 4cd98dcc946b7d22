# What packaging/changelog says, for the files made from it: SPEDORA_SOURCE_DATE_EPOCH (the
# newest entry's time: archive times and dates in a rebuild stay the same) and
# SPEDORA_RELEASES_XML (the AppStream <release> elements, newest first).
find_program(DATE_COMMAND date REQUIRED)
file(READ ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_text)
# One list element a line; a semicolon in the text would split a line, so it waits aside.
string(REPLACE ";" "@SEMICOLON@" changelog_text "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")
set(SPEDORA_RELEASES_XML "")
set(SPEDORA_SOURCE_DATE_EPOCH "")
set(version "")
set(item "")
set(items_xml "")
# An item of the entry, as XML text, onto items_xml.
macro(take_item)
  if(NOT item STREQUAL "")
    string(REPLACE "&" "&amp;" item "${item}")
    string(REPLACE "<" "&lt;" item "${item}")
    string(REPLACE ">" "&gt;" item "${item}")
    string(REPLACE "@SEMICOLON@" ";" item "${item}")
    string(APPEND items_xml "          <li>${item}</li>\n")
    set(item "")
  endif()
endmacro()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^spedora \\(([^)]+)\\)")
    set(version ${CMAKE_MATCH_1})
    set(items_xml "")
  elseif(line MATCHES "^  \\* (.*)$")
    take_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    (.*)$" AND NOT item STREQUAL "")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- .*>  (.+)$")
    take_item()
    set(when ${CMAKE_MATCH_1})
    execute_process(COMMAND ${DATE_COMMAND} -u -d "${when}" +%F OUTPUT_VARIABLE day
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(SPEDORA_SOURCE_DATE_EPOCH STREQUAL "")
      execute_process(COMMAND ${DATE_COMMAND} -u -d "${when}" +%s
                      OUTPUT_VARIABLE SPEDORA_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    string(APPEND SPEDORA_RELEASES_XML
           "    <release version=\"${version}\" date=\"${day}\">\n"
           "      <description>\n        <ul>\n${items_xml}        </ul>\n"
           "      </description>\n    </release>\n")
  endif()
endforeach()
if(SPEDORA_SOURCE_DATE_EPOCH STREQUAL "")
  message(FATAL_ERROR "packaging/changelog has no dated entry")
endif()
