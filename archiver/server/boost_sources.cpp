// Boost.JSON's sources, compiled once for the whole program: the library is
// used header-only, and this unit is the only one that pays for it.
#include <boost/json/src.hpp>
