# Remote control: the server on loopback ports (curl, python3-websockets, in-process clients),
# the web root in a fresh data folder and the address lists; the firewall opening. Its
# parts run as tests of their own, each with its own server: what is served (files), the
# heads and bytes a peer may send (heads), WebSocket clients and pairing (websocket),
# peers from other addresses in a network namespace (peers), a full connection table
# (table) and answers that are not read (answers).
tarnvel_add_test(NAME test_web_server LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_web_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/RemoteTestSupport.h
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/HeadTable.h
  LIBS tarnvel_remote Qt6::WebSockets
  PARTS
    files=contentTypes,servesTheWebRoot,traversalGetsThe404Page,servesTheFileThatWasChecked,webRootIsUnpackedOncePerVersion,archivesAreCheckedBeforeUnpacking,addressLists,stopAndABusyPort
    heads=hostileInputsAreClosed,bareLineFeedHeadsAreRefusedAtOnce,guardAndServerAgreeOnEveryHead,qtServerMessagesAreLimited,bytesBeforeTheAnswerRefuseAHandOver
    websocket=messagesAndConnectionsRaiseEvents,broadcastsKeepOrder,upgradesAreChecked,pairingKeyAndPeerRules,aHandshakeWhosePeerLeftIsNoClient,connectDisconnectCyclesLeaveAnEmptyTable
    peers=otherHostsNeedTheKey,anAddressGetsItsPlacesBack,refusedUpgradesAreLoggedOncePerStreak,resetHandshakesGiveTheirPlacesBack,ipv6PeersCountPerNetwork,aPairedTabOverTheAddressLimitIsToldWhy,requestsOverTheAddressLimitAreRefused
    table=aFullServerSparesTheProgramsDescriptors,aFullTableLetsAPairedClientIn,aFullTableNeverClosesAPairedClient,untakenHandshakesLeaveRoomForAPairedClient
    answers=pipelinedGetsPastTheHeadKeepDescriptorsBounded,filesOpenForAnswersAreBounded,stalledAnswersLeaveRoomForANewcomer)
# The connection guard's head rules on bytes, one table of heads (no socket).
tarnvel_add_test(NAME test_connection_guard LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_connection_guard.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/HeadTable.h
  LIBS tarnvel_remote)
# The page is never packed without its duration picker: pack_web.py on a web folder
# without node_modules must fail.
add_test(NAME test_pack_web_needs_picker
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pack_web.py
          --web ${CMAKE_CURRENT_SOURCE_DIR}/fixtures --i18n ${PROJECT_SOURCE_DIR}/tarnvel/assets/i18n/en-US.json
          --version 0 --out ${CMAKE_CURRENT_BINARY_DIR}/no-picker.zip)
set_tests_properties(test_pack_web_needs_picker PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "mobile-select.iife.min.js, .*mobile-select.css missing")
add_test(NAME test_pack_web_keeps_unchanged
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/pack_web_unchanged.py
          ${PROJECT_SOURCE_DIR}/cmake/pack_web.py ${PROJECT_SOURCE_DIR}/web
          ${PROJECT_SOURCE_DIR}/tarnvel/assets/i18n/en-US.json ${CMAKE_CURRENT_BINARY_DIR}/pack-web-unchanged)
set_tests_properties(test_pack_web_keeps_unchanged PROPERTIES LABELS unit)
# The key file behind the pairing key, in a temporary folder.
tarnvel_add_test(NAME test_pairing_key LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_pairing_key.cpp
  LIBS tarnvel_remote)
# The firewall opening.
tarnvel_add_test(NAME test_firewall LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_firewall.cpp
  LIBS tarnvel_remote)
# The keyed log limiter, the server's refusal lines and the toolkit's messages on a manual clock.
tarnvel_add_test(NAME test_log_limiter LABEL unit
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_log_limiter.cpp
  LIBS tarnvel_remote)
# The refusal lines of the real server, with peers from many addresses in a network namespace.
tarnvel_add_test(NAME test_web_server_log LABEL unit TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/test_web_server_log.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/unit/remote/RemoteTestSupport.h
  LIBS tarnvel_remote Qt6::WebSockets)
