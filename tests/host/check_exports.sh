#!/bin/sh
# Fails when the shared library exports a symbol that is neither
#   - a function declared KT_API or KT_EXTERN_C in the public headers,
#   - a member, vtable, typeinfo or thunk of a class or namespace of the public headers,
#   - an instantiation from the C++ runtime (std::, __gnu_cxx::) or a linker symbol.
# Usage: check_exports.sh LIBRARY INCLUDE_DIR NM CXXFILT
set -eu
library=$1
include=$2
nm=$3
cxxfilt=$4

# Names the public headers declare: KT_API functions, classes, structs and namespaces.
public=$(cat "$include"/*.h | tr '\n' ' ' |
  grep -oE '(KT_API|KT_EXTERN_C)[^;{(]*\(|(class|struct|namespace)( KT_API)? +[A-Za-z_][A-Za-z0-9_]*' |
  sed -E 's/\($//; s/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*) *$/\1/' | grep -vx '__attribute__' | sort -u)

exports=$("$nm" -D --defined-only "$library" | awk '{print $NF}' | "$cxxfilt")
if [ -z "$exports" ]; then
  echo "no exported symbols found in $library"
  exit 1
fi

# For each symbol print "root<TAB>symbol", root being the first component of its
# qualified name: "vtable for CKtMemFile" and "int& CKtMemFile::Read(...)" give CKtMemFile.
# The qualified name follows the last space outside template brackets before the
# parameter list (template functions are demangled with their return type first).
roots=$(printf '%s\n' "$exports" | awk '
{
    s = $0
    sub(/^(vtable for |typeinfo for |typeinfo name for |non-virtual thunk to |virtual thunk to |guard variable for )/, "", s)
    depth = 0
    start = 1
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == "(" && depth == 0) break
        else if (c == " " && depth == 0) start = i + 1
    }
    root = substr(s, start)
    if (match(root, /^[A-Za-z_][A-Za-z0-9_]*/)) root = substr(root, 1, RLENGTH)
    else root = "-"
    print root "\t" $0
}')

status=0
tab=$(printf '\t')
while IFS="$tab" read -r root symbol; do
  case "$root" in
    std|__gnu_cxx|__cxxabiv1|_init|_fini|_edata|_end|__bss_start) continue ;;
  esac
  if ! printf '%s\n' "$public" | grep -qx -- "$root"; then
    echo "unexpected export: $symbol"
    status=1
  fi
done <<EXPORTS
$roots
EXPORTS
exit $status
