# Copies data/ (SRC) beside the executable (DST). The configuration file is copied only when
# none is there: the one beside the executable holds the user's settings.
file(COPY ${SRC}/ DESTINATION ${DST} PATTERN velmor.ini EXCLUDE)
if(NOT EXISTS ${DST}/velmor.ini)
  file(COPY ${SRC}/velmor.ini DESTINATION ${DST})
endif()
