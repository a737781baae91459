# Sourced after own_account.bash and make_account by the checks that run
# the profile "Docs" of three_files.bash as that account: the account may
# read the left side and owns the right side, and Docs runs as the account.
source "$(dirname "${BASH_SOURCE[0]}")/three_files.bash"
chmod -R go+rX "$dir/L"
chown "$account:" "$dir/R"
save RunAsOtherUser=1 RunAsUser="$account"
