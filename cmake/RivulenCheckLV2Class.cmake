# Run after juce_lv2_helper has written the bundle's dsp.ttl: the plug-in must
# be declared with its class, or the build fails.
#   cmake -DTTL=<dsp.ttl> -DCLASS=<lv2:Class> -P RivulenCheckLV2Class.cmake
file(READ "${TTL}" ttl)
string(FIND "${ttl}" "\ta lv2:Plugin , ${CLASS} ;\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${TTL} does not declare the plug-in as ${CLASS}")
endif()
