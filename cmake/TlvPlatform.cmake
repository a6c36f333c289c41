# The one place where the platform is chosen. Everything under platform/
# lists its sources with tlv_platform_sources; logic outside platform/ never
# asks which system it is built for.
if(WIN32)
  set(TLV_PLATFORM windows)
  enable_language(RC)  # the DLLs' version resources
else()
  set(TLV_PLATFORM posix)
endif()
message(STATUS "Platform services: ${TLV_PLATFORM}")

# tlv_platform_sources(<out-var> [COMMON ...] [POSIX ...] [WINDOWS ...])
function(tlv_platform_sources out)
  cmake_parse_arguments(ARG "" "" "COMMON;POSIX;WINDOWS" ${ARGN})
  string(TOUPPER ${TLV_PLATFORM} which)
  set(${out} ${ARG_COMMON} ${ARG_${which}} PARENT_SCOPE)
endfunction()
