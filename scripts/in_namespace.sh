#!/bin/sh
# Runs a command in a private network namespace whose one interface is
# loopback, carrying the multicast route: a network namespace, and a mount
# namespace so that a fresh sysfs lists that namespace's interfaces. Nothing
# sent in it can leave the machine. Every test, script and demonstration that
# sends or receives multicast runs in one made by this script.
#
# Run by root it makes no user namespace: tcpdump changes to a user of its
# own at start, which needs setgroups, denied in a user namespace made
# without privilege. Anyone else gets one that maps them to root.
#
#   scripts/in_namespace.sh COMMAND [ARGUMENT...]
if [ "$(id -u)" -eq 0 ]; then users=; else users=-r; fi
exec unshare $users -nm sh -c 'mount -t sysfs sysfs /sys && ip link set lo up &&
    ip route add 224.0.0.0/4 dev lo && exec "$@"' in_namespace "$@"
