#!/usr/bin/env bash
# Includes only go down. Every top folder has a layer; a file may include
# its own folder and the layers below its own, never a layer above it or a
# peer of the same height. The virtual scanner is reached only through its
# transport. The tool side (film development, file formats, scanning and
# the front ends) sees the libraries through their public headers only, and
# no front end includes another: the command line hosts the network server
# from its `serve` subcommand alone.
#
# Usage: layering.sh BUILD SOURCE   (BUILD is unused; SOURCE is the tree)
#        layering.sh --tree DIR     (checks another tree, e.g. a copy)
set -euo pipefail
if [ "${1:-}" = "--tree" ]; then
    SOURCE=${2:?tree}
else
    SOURCE=${2:-$(cd "$(dirname "$0")/../.." && pwd)}
fi
cd "$SOURCE"

# folder            height  stack
LAYERS="
include             0       base
platform            1       base
platform/log        1       base
sim                 2       engine
engine/domain       2       engine
engine/transport    3       engine
engine/core         4       engine
engine/motion       5       engine
engine/calibration  6       engine
engine/control      7       engine
engine/pipeline     7       engine
engine/api          8       engine
framefinder         2       framefinder
develop             1       tool
imageio             2       tool
scanning            3       tool
escl                4       frontend
tools/zrtscan       4       frontend
"

# The one arrow between front ends: the command line's `serve` runs the
# network server's library.
FRONTEND_BRIDGE="tools/zrtscan/command_serve.cpp escl"

# The layer of a path: the longest folder of the table that holds it.
layer_of() {
    local path=$1 best="" folder height stack
    while read -r folder height stack; do
        [ -z "$folder" ] && continue
        case "$path" in
            "$folder"/*) [ ${#folder} -gt ${#best} ] && best=$folder ;;
        esac
    done <<< "$LAYERS"
    echo "$best"
}

field_of() {
    local folder=$1 column=$2
    awk -v f="$folder" -v c="$column" '$1 == f { print $c }' <<< "$LAYERS"
}

# A quoted include names a file by its path from the tree's root, or (for
# the public headers) by its bare name.
target_of() {
    local name=$1
    if [ -f "$name" ]; then echo "$name"; return; fi
    if [ -f "include/$name" ]; then echo "include/$name"; return; fi
    echo ""
}

allowed() {
    local file=$1 from=$2 target=$3 to=$4
    [ "$from" = "$to" ] && return 0
    # The virtual scanner is a transport like any other: only its own
    # transport folder names it.
    if [ "$to" = sim ]; then
        case "$file" in engine/transport/sim/*) return 0 ;; esac
        return 1
    fi
    # The tool side sees the libraries through their public headers only.
    local fromStack toStack
    fromStack=$(field_of "$from" 3)
    toStack=$(field_of "$to" 3)
    if [ "$fromStack" = tool ] || [ "$fromStack" = frontend ]; then
        [ "$to" = include ] && return 0
        if [ "$fromStack" = frontend ] && [ "$toStack" = frontend ]; then
            [ "$file $to" = "$FRONTEND_BRIDGE" ]
            return
        fi
        [ "$toStack" = tool ] && [ "$(field_of "$to" 2)" -lt "$(field_of "$from" 2)" ]
        return
    fi
    local fromHeight toHeight
    fromHeight=$(field_of "$from" 2)
    toHeight=$(field_of "$to" 2)
    [ "$toHeight" -lt "$fromHeight" ] || return 1
    [ "$toStack" = base ] || [ "$toStack" = "$fromStack" ]
}

failed=0
checked=0
while IFS= read -r file; do
    from=$(layer_of "$file")
    [ -z "$from" ] && continue
    while IFS= read -r name; do
        target=$(target_of "$name")
        [ -z "$target" ] && continue
        to=$(layer_of "$target")
        [ -z "$to" ] && continue
        checked=$((checked + 1))
        if ! allowed "$file" "$from" "$target" "$to"; then
            how="runs back up"
            [ "$(field_of "$from" 2)" = "$(field_of "$to" 2)" ] && how="joins two peers"
            echo "upward include: $file includes $target: the arrow $from -> $to $how" \
                "($from: layer $(field_of "$from" 2) of the $(field_of "$from" 3) stack;" \
                "$to: layer $(field_of "$to" 2) of the $(field_of "$to" 3) stack)" >&2
            failed=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find include platform sim engine framefinder develop imageio scanning tools/zrtscan escl -type f \
             \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

if [ "$checked" -eq 0 ]; then
    echo "no includes found under $SOURCE" >&2
    exit 1
fi
if [ "$failed" -ne 0 ]; then
    echo "layering: FAILED" >&2
    exit 1
fi
echo "layering: $checked includes, all downward"
