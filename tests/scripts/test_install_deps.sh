#!/usr/bin/env bash
# Runs scripts/install-deps.sh with stand-ins for dpkg-query, apt-get, sudo, id, locale and
# localedef on PATH:
# each stand-in records its call, so the cases see what the script would have run.
# Each case names the mode the script runs in (run, package, test).
#   test_install_deps.sh <path of install-deps.sh>
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# The names of one of the script's lists (RUN_PACKAGES, PACKAGE_PACKAGES, TEST_PACKAGES,
# TEST_LOCALES), as it lists them.
listed() {
  sed -n "/^$1=(/,/^)/p" "$script" | grep -v '^ *#' | tr -d '()' |
    sed "s/$1=//" | tr -s ' \n' '\n' | grep -v '^$'
}

# make_fakes <dir> <status of the missing ones> <uid> <with sudo: 1|0> <missing>...
# A missing name may also be one of the test locales, which then counts as not made.
make_fakes() {
  local dir=$1 status=$2 uid=$3 with_sudo=$4; shift 4
  mkdir -p "$dir"
  printf '%s\n' "$@" >"$dir/missing.list"
  cat >"$dir/dpkg-query" <<FAKE
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE...: prints status and name, like dpkg's own.
shift 2
for p in "\$@"; do
  if grep -qxF "\$p" "$dir/missing.list"; then
    [ "$status" = unknown ] && { echo "dpkg-query: no packages found matching \$p" >&2; continue; }
    echo "$status \$p"
  else
    echo "installed \$p"
  fi
done
FAKE
  printf '#!/usr/bin/env bash\necho "apt-get $*" >>"%s/calls"\n' "$dir" >"$dir/apt-get"
  printf '#!/usr/bin/env bash\necho "localedef $*" >>"%s/calls"\n' "$dir" >"$dir/localedef"
  # locale -a: the made ones, spelled as glibc spells them (de_DE.utf8).
  {
    printf '#!/usr/bin/env bash\nprintf "C\\nC.utf8\\nPOSIX\\n"\n'
    for l in $(listed TEST_LOCALES); do
      grep -qxF "$l" "$dir/missing.list" || printf 'echo %s.utf8\n' "${l%.UTF-8}"
    done
  } >"$dir/locale"
  # sudo's password prompt shows on the terminal: the user must have seen the names by then.
  printf '#!/usr/bin/env bash\necho "sudo $*" >>"%s/calls"\necho "[password prompt]"\n"$@"\n' \
    "$dir" >"$dir/sudo.real"
  printf '#!/usr/bin/env bash\necho %s\n' "$uid" >"$dir/id"
  [ "$with_sudo" = 1 ] && mv "$dir/sudo.real" "$dir/sudo"
  chmod +x "$dir"/*
  touch "$dir/calls"
}

# run_case <name> <mode> <status> <uid> <with sudo> <expected exit> <expected calls|->
#          <asked for> <missing>...
# <asked for>: how many of the missing ones the mode installs (the first ones given).
run_case() {
  case_name=$1
  local mode=$2 status=$3 uid=$4 with_sudo=$5 want_rc=$6 want_calls=$7 asked_for=$8; shift 8
  local dir=$work/$case_name
  make_fakes "$dir" "$status" "$uid" "$with_sudo" "$@"
  # Only the stand-ins and the basic tools (bash, grep, awk, env) are on PATH.
  local tools=$dir/tools
  mkdir -p "$tools"
  for t in bash grep awk env cat cut; do ln -s "$(command -v $t)" "$tools/$t"; done
  PATH=$dir:$tools "$tools/bash" "$script" $mode >"$dir/out" 2>"$dir/err"
  local rc=$?
  [ "$rc" = "$want_rc" ] || fail "exit $rc, expected $want_rc; stderr: $(cat "$dir/err")"
  if [ "$want_calls" = - ]; then
    [ -s "$dir/calls" ] && fail "called: $(cat "$dir/calls")"
  else
    grep -qE "$want_calls" "$dir/calls" || fail "calls were: $(cat "$dir/calls"), expected /$want_calls/"
  fi
  local prompt_line wanted=("${@:1:asked_for}")
  prompt_line=$(grep -n -m1 -F '[password prompt]' "$dir/out" | cut -d: -f1)
  for p in "${wanted[@]}"; do
    local named_line
    named_line=$(cat "$dir/out" "$dir/err" | grep -n -m1 -w -- "$p" | cut -d: -f1)
    [ -n "$named_line" ] || fail "$p is not named to the user"
    [ -n "$prompt_line" ] && [ -n "$named_line" ] && [ "$named_line" -gt "$prompt_line" ] &&
      fail "$p is named only after sudo asked"
  done
  # Whatever is installed, and whatever the mode does not need, never reaches apt-get.
  if grep -q '^apt-get install ' "$dir/calls"; then
    local asked
    asked=$(grep '^apt-get install ' "$dir/calls" | tr ' ' '\n' |
      grep -v '^-' | grep -vxE 'apt-get|install' | sort)
    [ "$asked" = "$(printf '%s\n' "${wanted[@]}" | sort)" ] || fail "apt-get was asked for: $asked"
  fi
}

run_first=$(listed RUN_PACKAGES | head -1)
run_last=$(listed RUN_PACKAGES | tail -1)
package_tool=$(listed PACKAGE_PACKAGES | tail -1)
server=pulseaudio
listed TEST_PACKAGES | grep -qxF $server || fail "the test list has no $server"
test_locale=$(listed TEST_LOCALES | head -1)
[ "$test_locale" = de_DE.UTF-8 ] || fail "the test locales start with '$test_locale'"
#        name                 mode    status          uid  sudo rc calls                   asked missing
run_case all-installed        run     installed       1000 1    0  -                       0
run_case all-installed-root   test    installed       0    1    0  -                       0
run_case one-unknown-user     run     unknown         1000 1    0  '^sudo env.*apt-get install' 1 "$run_first"
run_case config-files-only    run     config-files    1000 1    0  '^sudo env.*apt-get install' 1 "$run_last"
run_case half-configured-root test    half-configured 0    1    0  '^apt-get .*install'     2  "$run_first" "$server"
run_case no-sudo-user         run     unknown         1000 0    1  -                       1  "$run_last"
# Running needs no sound server, no test tool and no packaging tool; packaging needs no server.
run_case run-needs-no-server  run     unknown         1000 1    0  -                       0  "$server" "$package_tool"
run_case package-tools        package unknown         1000 1    0  'apt-get .*install'      1  "$package_tool" "$server"
run_case test-adds-servers    test    unknown         1000 1    0  'apt-get .*install'      2  "$server" "$package_tool"
run_case no-mode              ''      unknown         1000 1    2  -                       0  "$run_first"
# The tests' locale is made only for them, through sudo or as root, after it was named.
run_case locale-user          test    installed       1000 1    0  '^sudo localedef -i de_DE -f UTF-8 de_DE\.UTF-8$' 1 "$test_locale"
run_case locale-root          test    installed       0    1    0  '^localedef -i de_DE -f UTF-8 de_DE\.UTF-8$' 1 "$test_locale"
run_case locale-no-sudo       test    installed       1000 0    1  -                       1  "$test_locale"
run_case run-needs-no-locale  run     installed       1000 1    0  -                       0  "$test_locale"

# The real machine's dpkg, with apt-get and sudo as stand-ins: on a machine set up by this
# script every name must be found, so nothing is installed. A virtual package name would
# never be found here.
case_name=prepared-machine
dir=$work/real
mkdir -p "$dir"
printf '#!/usr/bin/env bash\necho "$0 $*" >>"%s/calls"\n' "$dir" >"$dir/apt-get"
cp "$dir/apt-get" "$dir/sudo"
chmod +x "$dir"/*
touch "$dir/calls"
PATH=$dir:$PATH bash "$script" test >"$dir/out" 2>&1 || fail "exit $?: $(cat "$dir/out")"
[ -s "$dir/calls" ] && fail "would install on a prepared machine: $(cat "$dir/out")"

[ $failures -eq 0 ] && echo "install-deps: all cases passed"
exit $((failures > 0))
