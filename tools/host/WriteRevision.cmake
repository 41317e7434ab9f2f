# Writes OUTPUT, a source defining BuildRevision(): `git describe` of SOURCE_DIR, or an
# empty text when the sources are no git checkout. Leaves OUTPUT alone when it is current.
set(revision "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT revision MATCHES "^[A-Za-z0-9._+-]+$")
    set(revision "")
  endif()
endif()
file(WRITE ${OUTPUT}.new "#include \"tools/host/ToolVersion.h\"\n\nconst char* BuildRevision()\n{\n    return \"${revision}\";\n}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
