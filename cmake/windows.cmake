# Windows host and Windows platform implementations (filled in with the Windows host).
message(STATUS "Windows tree: host and platform code only")
