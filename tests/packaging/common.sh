# SPDX-License-Identifier: MIT
# Helpers shared by the packaging checks.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# compare_file_list EXPECTED_LIST ACTUAL_LIST: every actual file matches one pattern
# of the expected list and every pattern matches at least one file.
compare_file_list() {
  local -a patterns=()
  local line
  while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] || patterns+=("$line")
  done <"$1"
  local -A matched=()
  local file pattern found errors=0
  while IFS= read -r file; do
    found=0
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053  # the pattern is a glob on purpose
      if [[ $file == $pattern ]]; then
        found=1
        matched[$pattern]=1
      fi
    done
    if [[ $found == 0 ]]; then
      echo "unexpected file: $file" >&2
      errors=1
    fi
  done <"$2"
  for pattern in "${patterns[@]}"; do
    if [[ -z ${matched[$pattern]:-} ]]; then
      echo "missing file: $pattern" >&2
      errors=1
    fi
  done
  [[ $errors == 0 ]] || fail "the file list differs from $1"
}

# run_panel_screenshot PROGRAM IMAGE [OPTION...]: the panel starts, connects and
# saves its main panel, offscreen.
run_panel_screenshot() {
  local program=$1 image=$2
  shift 2
  rm -f "$image"
  QT_QPA_PLATFORM=offscreen "$program" "$@" --screenshot "$image" || fail "$program $* --screenshot ended with $?"
  file "$image" | grep -q 'PNG image data' || fail "$program $* saved no PNG image"
}
