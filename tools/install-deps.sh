#!/bin/sh
# Installs the Debian packages that Tessarin needs and that are missing: with apt-get when run as root, otherwise
# it prints the one command to run and fails. The list is the file given as the argument, by default
# tools/debian-packages.txt.
set -e

here=$(cd "$(dirname "$0")" && pwd)
list="${1:-$here/debian-packages.txt}"
if [ ! -r "$list" ]; then
  echo "No package list at $list" >&2
  exit 1
fi

missing=""
for package in $(grep -v '^[[:space:]]*#' "$list"); do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [ "$status" != "installed" ]; then
    missing="$missing $package"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086  # one word per package
  apt-get install -y $missing
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
