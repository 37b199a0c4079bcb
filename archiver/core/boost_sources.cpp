// Boost.JSON's and Boost.URL's sources, compiled once for the whole program:
// both are used header-only, and this unit is the only one that pays for it.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
