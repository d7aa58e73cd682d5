# shellcheck shell=bash
# The benchmark scripts' figures (medians, quartiles, ratios, targets) come
# from figures.py beside this file: `figure COMMAND ARG...`.
figure() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/figures.py" "$@"
}
