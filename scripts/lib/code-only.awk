# Shared by the source checks (check-layers, check-file-steps): what a line
# says as code, so that a name in a comment or a string never counts.
# The caller sets inBlock to 0 at the start of each file.
#
# The line with comments and the contents of string and character literals
# blanked; block comments carry over to the next line.
function code(line,    out, i, n, c, q, d) {
    if (!inBlock && line !~ /[\/"\047]/) return line
    out = ""
    n = length(line)
    i = 1
    while (i <= n) {
        c = substr(line, i, 1)
        if (inBlock) {
            if (c == "*" && substr(line, i + 1, 1) == "/") { inBlock = 0; out = out "  "; i += 2; continue }
            out = out " "; i++; continue
        }
        if (c == "/" && substr(line, i + 1, 1) == "/") break
        if (c == "/" && substr(line, i + 1, 1) == "*") { inBlock = 1; out = out "  "; i += 2; continue }
        # A quote after a digit or letter is a digit separator (1\0470000).
        if (c == "\"" || (c == "\047" && (i == 1 || substr(line, i - 1, 1) !~ /[A-Za-z0-9_]/))) {
            q = c
            out = out c
            i++
            while (i <= n) {
                d = substr(line, i, 1)
                if (d == "\\") { out = out "  "; i += 2; continue }
                if (d == q) break
                out = out " "
                i++
            }
            out = out q
            i++
            continue
        }
        out = out c
        i++
    }
    return out
}
