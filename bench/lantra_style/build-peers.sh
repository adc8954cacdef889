#!/bin/sh
# Builds the style sheet benchmark's peers into OUT (a folder of the build tree):
#   OUT/css-peer          the generic parser (Debian's librust-cssparser-dev, built offline by cargo)
#   OUT/node_modules/     the typed parser with its native binary, the pinned and checked copy that
#                         scripts/setup fetched into deps/lightningcss
# A peer whose tools are missing is skipped with a message; the benchmark then says so too.
# Usage: build-peers.sh OUT
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"

registry=/usr/share/cargo/registry
if ! command -v cargo >/dev/null 2>&1; then
    echo "css peers: no cargo, the generic parser is skipped"
elif ! ls -d "$registry"/cssparser-0.* >/dev/null 2>&1; then
    echo "css peers: no $registry/cssparser-*, the generic parser is skipped (apt-get install librust-cssparser-dev)"
elif [ ! -x "$out/css-peer" ] || [ "$here/cssparser-peer/src/main.rs" -nt "$out/css-peer" ]; then
    # Built in a copy, so that cargo's lock file and target folder stay out of the source tree.
    work="$out/cssparser-peer"
    mkdir -p "$work/home"
    cp -r "$here/cssparser-peer/Cargo.toml" "$here/cssparser-peer/src" "$work/"
    printf '[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "%s"\n' "$registry" \
        >"$work/home/config.toml"
    if (cd "$work" && CARGO_HOME="$work/home" cargo build --release --offline --quiet); then
        cp "$work/target/release/css-peer" "$out/css-peer"
    else
        echo "css peers: cargo failed, the generic parser is skipped"
    fi
fi

typed=$(cd "$here/../.." && pwd)/deps/lightningcss/node_modules
if ! command -v node >/dev/null 2>&1; then
    echo "css peers: no node, the typed parser is skipped"
elif [ ! -f "$typed/lightningcss/package.json" ]; then
    echo "css peers: no $typed (scripts/setup fetches it), the typed parser is skipped"
else
    rm -rf "$out/node_modules"
    ln -s "$typed" "$out/node_modules"
fi
exit 0
