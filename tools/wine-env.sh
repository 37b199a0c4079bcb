# Sourced by the Wine helpers: a private, headless Wine under a state folder.
# REQUIRES: $1 is the state folder (it holds the prefix and a private HOME).
wine_state=$1
export WINEPREFIX="$wine_state/prefix"
export HOME="$wine_state/home"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine names Unix files in the locale's character set: in the POSIX locale of
# a bare machine it cannot create "Orçamentos". C.UTF-8 is built into libc,
# so no locale package is needed, and the caller's locale never matters.
export LC_ALL=C.UTF-8
unset LANGUAGE
# Headless unless a display of our own was named: message boxes then show
# there, where tests read and close them.
if [ -n "${TARVELO_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$TARVELO_WINE_DISPLAY
else
  unset DISPLAY
fi
