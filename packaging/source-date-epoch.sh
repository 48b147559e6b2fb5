#!/usr/bin/env bash
# Prints the time that the packages' files are stamped with, in seconds since
# 1970-01-01 UTC: SOURCE_DATE_EPOCH when it is set, else the time of the last
# commit when the source tree is a git checkout of its own, else the date of
# the top entry of packaging/changelog (the one dpkg-parsechangelog gives).
# Two builds of the same source so get the same time, whenever they run.
# Usage: packaging/source-date-epoch.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# An empty one counts as unset, as most tools take it.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  if [[ ! $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]]; then
    echo "error: SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a number of seconds since 1970" >&2
    exit 1
  fi
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi

# Only this tree's own history: a tarball unpacked inside another checkout
# takes the changelog's date, not that checkout's last commit.
if top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" -ef . ] &&
   commit_time=$(git log -1 --format=%ct 2>/dev/null) && [ -n "$commit_time" ]; then
  echo "$commit_time"
  exit 0
fi

# The maintainer line: " -- NAME <EMAIL>  Mon, 21 Dec 2026 01:20:00 +0000".
changelog_date=$(sed -n 's/^ -- .*>  \(.*[^ ]\) *$/\1/p;T;q' packaging/changelog)
if [ -z "$changelog_date" ] || ! date -u -d "$changelog_date" +%s; then
  echo "error: no git history here, and packaging/changelog has no date on its first \" -- \" line" >&2
  exit 1
fi
