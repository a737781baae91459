# Sourced by the checks that run the service as another account, once $dir
# (a scratch folder) and $account (the account, made) are set: $bin holds
# copies of the programs and the service client that the account can execute
# and only root can change; $home is exported as TALLOWMERE_HOME, laid out as
# on a real machine: the machine's folder is root's (as /etc is), so $home
# itself is root's and open to passing, and the account's settings, logs and
# data folders are its own and closed to others. as_account runs a command
# as the account with that TALLOWMERE_HOME.
chmod 755 "$dir"
bin="$dir/bin"
home="$dir/home"
mkdir -p "$bin" "$home"
cp "$BRINDLEWICK_SERVICE" "$TMXPROBE" "$(dirname "${BASH_SOURCE[0]}")/service_client.py" "$bin/"
chmod 755 "$bin" "$bin"/* "$home"
for sub in config state data; do
    mkdir "$home/$sub"
    chown "$account:" "$home/$sub"
    chmod 700 "$home/$sub"
done
export TALLOWMERE_HOME="$home"
as_account() { runuser -u "$account" -- env TALLOWMERE_HOME="$home" "$@"; }
