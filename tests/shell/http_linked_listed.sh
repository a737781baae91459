#!/usr/bin/env bash
# A web site whose start page links files that the server's listing of
# their folder shows too (nginx with index pages and folder listings),
# copied right to left into an empty folder by the real TallowmereDE: each
# such file is one entry, fetched and copied once, the run succeeds, and
# the next run has nothing to do.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/engine_runs.bash"
command -v nginx >/dev/null || { echo "SKIP: nginx is not installed"; exit 77; }
python=/usr/bin/python3
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
web="$dir/web"
mkdir -p "$web/www/docs" "$web/www/sub dir" "$web/tmp" "$dir/L"
printf 'Handbuch' >"$web/www/docs/manual.txt"
printf 'mit Blanks' >"$web/www/sub dir/a b.txt"
printf 'oben' >"$web/www/top.txt"
cat >"$web/www/index.html" <<HTML
<html><body>
<a href="top.txt">oben</a> <a href="docs/">Dokumente</a> <a href="docs/manual.txt">Handbuch</a>
<a href="sub%20dir/">Ordner</a> <a href="sub%20dir/a%20b.txt">Blanks</a>
</body></html>
HTML
touch -d @1600000000 "$web/www/index.html" "$web/www/top.txt" "$web/www/docs/manual.txt" "$web/www/sub dir/a b.txt"
chmod -R a+rX "$web"
chmod a+x "$dir"
cat >"$web/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $web/nginx.pid;
error_log $web/error.log info;
events { worker_connections 64; }
http {
 include /etc/nginx/mime.types;
 default_type application/octet-stream;
 log_format short '\$request \$status';
 access_log $web/access.log short;
 client_body_temp_path $web/tmp/body;
 proxy_temp_path $web/tmp/proxy;
 fastcgi_temp_path $web/tmp/fastcgi;
 uwsgi_temp_path $web/tmp/uwsgi;
 scgi_temp_path $web/tmp/scgi;
 server {
  listen 127.0.0.1:$port;
  root $web/www;
  location / { index index.html; autoindex on; autoindex_exact_size on; autoindex_localtime off; }
 }
}
CONF
nginx -p "$web" -c "$web/nginx.conf" -e "$web/error.log" &
pid=$!
await_tcp "$port" || fail "no server on port $port"

"$TMXPROBE" setting set --ini "$ini" Main Logging 3
"$TMXPROBE" profile save --ini "$ini" Docs LeftPath="$dir/L" RightPath="http://127.0.0.1:$port" LeftToRight=0 \
    RightToLeft=1 IncludeSubfolders=1 UnattendedSpecialWarnings=0 RightProtocol.Protocol=7 >/dev/null
de "/RUNX=Docs" /S
log=$(ls "$TALLOWMERE_HOME/state/Logs"/*.log | head -1)
[ $rc -eq 0 ] && [ "$(rep)" = "3 kopiert" ] ||
    fail "exit $rc, $(rep): $(tr -d '\r' <"$log" | grep -a -e 'Late adding' -e Fehler -e kopiert)"
for f in top.txt docs/manual.txt "sub dir/a b.txt"; do
    cmp -s "$web/www/$f" "$dir/L/$f" || fail "$f did not arrive"
    [ "$(grep -c "^GET /$(sed 's/ /%20/g' <<<"$f") HTTP" "$web/access.log")" = 1 ] ||
        fail "$f fetched $(grep -c "^GET /$(sed 's/ /%20/g' <<<"$f") HTTP" "$web/access.log") times: $(cat "$web/access.log")"
done
# Next time each file stands on both sides once: nothing to do.
de "/RUNX=Docs" /S
[ $rc -eq 0 ] && [ "$(rep)" = "Es gab nichts zu tun." ] || fail "second run: exit $rc, $(rep)"
echo OK
