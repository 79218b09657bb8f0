#!/bin/sh
# Installs the Debian packages given, with sudo when not root, waiting for
# the package manager when another install holds it (a second `make deps`,
# an unattended upgrade) instead of failing at once:
#
#   apt-install.sh PACKAGE...
#
# apt-get waits for the dpkg lock itself when given a timeout; the package
# lists' lock of `apt-get update` it does not wait for, so that step is tried
# again while its only complaint is the lock, for up to ten minutes.
set -u
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO=sudo; fi
wait_seconds=600
apt() {
  waited=0
  while :; do
    out=$($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$wait_seconds "$@" 2>&1)
    status=$?
    [ $status -eq 0 ] && { [ -n "$out" ] && printf '%s\n' "$out"; return 0; }
    if printf '%s\n' "$out" | grep -q 'Could not get lock' && [ $waited -lt $wait_seconds ]; then
      [ $waited -eq 0 ] && echo "apt-install: waiting for another package install to finish"
      sleep 5
      waited=$((waited + 5))
      continue
    fi
    printf '%s\n' "$out" >&2
    return $status
  done
}
case " $* " in *:i386*)
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386 || exit 1;;
esac
apt update -qq || exit 1
apt install -y -qq "$@"
