# Shared by both halves of scripts/check-file-steps: reads the list of
# allowed callers. An entry is
#   engine/FILE:FUNCTION   [NAME,NAME,...]   reason
# (the bracketed names are what the function may reach, for the objects).
# Fills allowed[KEY] = reason, allowedAt[KEY] = line, reaches[KEY] = the
# names joined by ","; returns the entries read, counting every malformed
# one in bad.
function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

function readAllowed(path,    entry, n, key, rest, set, count) {
    count = 0
    n = 0
    while ((getline entry < path) > 0) {
        n++
        sub(/#.*/, "", entry)
        entry = trim(entry)
        if (entry == "") continue
        key = entry
        sub(/[ \t].*$/, "", key)
        rest = trim(substr(entry, length(key) + 1))
        set = ""
        if (substr(rest, 1, 1) == "[") {
            if (!index(rest, "]")) rest = ""
            else {
                set = substr(rest, 2, index(rest, "]") - 2)
                gsub(/[ \t]/, "", set)
                rest = trim(substr(rest, index(rest, "]") + 1))
            }
        }
        if (key !~ /^engine\/[^:]+:[^ \t]+$/ || rest == "") {
            print path ":" n ": write an entry as engine/FILE:FUNCTION [what it reaches] and its reason"
            bad++
            continue
        }
        allowed[key] = rest
        allowedAt[key] = n
        reaches[key] = set
        count++
    }
    close(path)
    return count
}
