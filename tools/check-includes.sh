#!/usr/bin/env bash
# Refuses an include that climbs out of its folder ("../…"). The layers'
# include folders hold each layer's own folders only, but a relative path
# climbs past them to any header of the source tree, a higher layer's too.
#   tools/check-includes.sh [source root]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

folders=(chain rules hub processor editor assistant tools tests bench fuzz)
present=()
for folder in "${folders[@]}"; do [ -d "$folder" ] && present+=("$folder"); done

climbing=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.mm' \
               '^[[:space:]]*#[[:space:]]*(include|import)[[:space:]]*["<][^">]*\.\./' "${present[@]}" || true)
if [ -n "$climbing" ]; then
    echo "check-includes: an include climbs out of its folder; name the header by its layer's path instead:" >&2
    echo "$climbing" >&2
    exit 1
fi
echo "check-includes: ok"
