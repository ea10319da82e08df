# The version, date and identity of every release file, read from where
# Debian's tools read them, so that each is stated once: the top entry of
# debian/changelog (version and date) and debian/control (maintainer,
# homepage, under which its bug tracker is). Included before project(), which takes the version.
set(debian ${CMAKE_CURRENT_LIST_DIR}/../debian)
file(STRINGS ${debian}/changelog entry_head LIMIT_COUNT 1)
file(STRINGS ${debian}/changelog entry_trailer REGEX "^ -- " LIMIT_COUNT 1)
file(STRINGS ${debian}/control identity REGEX "^(Maintainer|Homepage): ")

# "vemra (1.0.0+modified) unstable; …": the whole version for the files, its
# numeric part for project().
string(REGEX REPLACE "^vemra \\(([^)]+)\\).*" "\\1" VEMRA_VERSION "${entry_head}")
# A build of a tree that is not a release's adds a suffix, as
# scripts/package.sh does for the Windows build of a changed tree.
set(VEMRA_VERSION_SUFFIX "" CACHE STRING "Added to debian/changelog's version in what the build states")
string(APPEND VEMRA_VERSION "${VEMRA_VERSION_SUFFIX}")
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" VEMRA_NUMERIC_VERSION "${VEMRA_VERSION}")
if(NOT VEMRA_NUMERIC_VERSION)
  message(FATAL_ERROR "debian/changelog's first line names no version: ${entry_head}")
endif()

# " -- Name <address>  Fri, 25 Dec 2026 00:00:00 +0000": the date, as AppStream writes it.
if(NOT entry_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
  message(FATAL_ERROR "debian/changelog's first entry has no date: ${entry_trailer}")
endif()
# Month and day as two digits each: 100 more, without the leading 1.
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(year ${CMAKE_MATCH_3})
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 101")
math(EXPR day "${CMAKE_MATCH_1} + 100")
string(SUBSTRING ${month} 1 2 month)
string(SUBSTRING ${day} 1 2 day)
set(VEMRA_RELEASE_DATE ${year}-${month}-${day})

foreach(line IN LISTS identity)
  string(REGEX MATCH "^([A-Za-z]+): (.*)" _ "${line}")
  set(VEMRA_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
set(VEMRA_BUGS ${VEMRA_Homepage}bugs)
# AppStream's IDs: the homepage's domain reversed (vemra.example gives
# example.vemra), the developer's, and the program's under it.
string(REGEX REPLACE "^https?://([^/]+).*" "\\1" host "${VEMRA_Homepage}")
string(REPLACE "." ";" labels "${host}")
list(REVERSE labels)
list(JOIN labels "." VEMRA_DEVELOPER_ID)
set(VEMRA_APPSTREAM_ID ${VEMRA_DEVELOPER_ID}.vemra)
