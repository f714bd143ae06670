#!/bin/bash
# Runs a jalv program on a plug-in against a JACK server with the dummy driver
# that only it sees. Run it in a mount namespace of its own (unshare -m): it
# mounts a private /dev/shm there, as JACK's server registry is machine-wide
# and other programs' servers, or their leftovers, must neither meet nor block
# this one. Usage: jalv-private-jack.sh PROGRAM PLUGIN_URI
set -u
mount -t tmpfs -o size=1g rivulen-jack /dev/shm || exit 77
export JACK_DEFAULT_SERVER="rivulen-jalv-$$" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack=$!
for _ in $(seq 200); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.05
done
"$1" "$2" &
host=$!
trap 'kill $host $jack 2>/dev/null; wait' TERM INT HUP
wait $host
kill $jack 2>/dev/null
wait
