# SPDX-License-Identifier: MIT
# The date of the manual pages and of the release in the AppStream file: the build's
# SOURCE_DATE_EPOCH where it is set (the Debian build sets it from the changelog;
# string(TIMESTAMP) reads it), else the newest changelog entry's, so that a build
# of the same source gives the same files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP QDIO_RELEASE_DATE "%d %b %Y" UTC)
  string(TIMESTAMP QDIO_RELEASE_ISO_DATE "%Y-%m-%d" UTC)
else()
  # " -- Name <mail>  Mon, 21 Dec 2026 12:00:00 +0000"
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog QDIO_CHANGELOG_TRAILER REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " QDIO_CHANGELOG_DATE "${QDIO_CHANGELOG_TRAILER}")
  set(QDIO_DAY ${CMAKE_MATCH_1})
  set(QDIO_MONTH_NAME ${CMAKE_MATCH_2})
  set(QDIO_YEAR ${CMAKE_MATCH_3})
  if(QDIO_DAY LESS 10)
    set(QDIO_DAY "0${QDIO_DAY}")
  endif()
  set(QDIO_RELEASE_DATE "${QDIO_DAY} ${QDIO_MONTH_NAME} ${QDIO_YEAR}")
  set(QDIO_MONTH_NAMES Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND QDIO_MONTH_NAMES "${QDIO_MONTH_NAME}" QDIO_MONTH_INDEX)
  math(EXPR QDIO_MONTH "${QDIO_MONTH_INDEX} + 1")
  if(QDIO_MONTH LESS 10)
    set(QDIO_MONTH "0${QDIO_MONTH}")
  endif()
  set(QDIO_RELEASE_ISO_DATE "${QDIO_YEAR}-${QDIO_MONTH}-${QDIO_DAY}")
endif()
