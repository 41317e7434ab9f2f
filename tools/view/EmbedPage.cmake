# Writes OUTPUT, a C++ source that holds the page's files as byte arrays and the table
# FindViewFile serves from. Run as:
#   cmake -DSOURCE_DIR=... -DTHREE_JS=... -DORBIT_CONTROLS_JS=... -DOUTPUT=... -P EmbedPage.cmake
# THREE_JS and ORBIT_CONTROLS_JS are the system's three.js and its orbit controls.
set(files "${SOURCE_DIR}/index.html|/|text/html" "${SOURCE_DIR}/view.js|/view.js|text/javascript"
          "${SOURCE_DIR}/view3d.js|/view3d.js|text/javascript" "${SOURCE_DIR}/view.css|/view.css|text/css"
          "${THREE_JS}|/three.min.js|text/javascript" "${ORBIT_CONTROLS_JS}|/OrbitControls.js|text/javascript")
set(arrays "")
set(rows "")
set(index 0)
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 path)
  list(GET fields 2 type)
  file(READ "${name}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char g_file${index}[] = {${bytes}};\n")
  string(APPEND rows "    {\"${path}\", \"${type}; charset=utf-8\", g_file${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from tools/view/page by EmbedPage.cmake; edit the page, not this file.
#include \"tools/view/ViewPage.h\"

namespace
{
${arrays}
const SViewFile g_files[] = {
${rows}};
} // namespace

const SViewFile* FindViewFile(const std::string& path)
{
    for (const SViewFile& file : g_files)
        if (path == file.path)
            return &file;
    return nullptr;
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
