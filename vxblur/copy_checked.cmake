# Copies SOURCE to DESTINATION when its SHA-256 is SHA256; fails otherwise.
file(SHA256 ${SOURCE} digest)
if(NOT digest STREQUAL SHA256)
  message(FATAL_ERROR "${SOURCE} does not match its digest ${SHA256}: delete it and run scripts/install-deps.sh")
endif()
file(COPY_FILE ${SOURCE} ${DESTINATION})
