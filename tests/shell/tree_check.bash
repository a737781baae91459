# Shared by the checks of the source checks (check_layers.sh,
# check_file_steps.sh): the script under test as $check, a scratch folder
# $work removed at the end, fail, and put FILE TEXT.
#   source tree_check.bash SCRIPT
check="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
put() { mkdir -p "$(dirname "$1")"; printf '%s\n' "$2" > "$1"; }
