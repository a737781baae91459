# Sourced by the checks that run a program of the build as another account.
# The build tree may lie where only its owner may enter (a clone below a
# folder of mode 0700, for instance), so such a check runs copies of the
# programs from a folder of its own that every account can reach; the folder
# goes with the check's scratch folder.
#
# reachable_copies FOLDER PROGRAM...: a fresh FOLDER of mode 0755 with a
# copy of each PROGRAM (and the windows' module TallowmereDE needs beside
# it), each of mode 0755, named as the programs. The caller opens FOLDER's
# parent for the other account to pass.
reachable_copies() {
    local folder=$1 program module
    shift
    mkdir "$folder"
    for program in "$@"; do
        cp "$program" "$folder/"
        module="$(dirname "$program")/$(basename "$program")-windows.so"
        [ -f "$module" ] && cp "$module" "$folder/"
    done
    chmod 755 "$folder" "$folder"/*
}
