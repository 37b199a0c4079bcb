# Sourced by the Wine helpers: a private, headless Wine under a state folder.
# REQUIRES: $1 is the state folder (it holds the prefix and a private HOME).
wine_state=$1
export WINEPREFIX="$wine_state/prefix"
export HOME="$wine_state/home"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
