# SPDX-License-Identifier: MIT
# The tests leave the temporary folder as they found it: each runs with TMPDIR the build's own
# (build/NAME/tmp) and needs the fixture tmpdir, which empties it first and fails naming what is left.
#   glow_temp_folder_tests()      once, in the top folder
#   glow_temp_folder_require()    at the end of each folder that adds tests

set(GLOW_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tmp)

function(glow_temp_folder_tests)
	find_package(Python3 REQUIRED COMPONENTS Interpreter)
	file(MAKE_DIRECTORY ${GLOW_TEST_TMPDIR})
	add_test(NAME tmpdir.emptied COMMAND ${Python3_EXECUTABLE} -c
		"import os, shutil, sys; shutil.rmtree(sys.argv[1], ignore_errors=True); os.makedirs(sys.argv[1])"
		${GLOW_TEST_TMPDIR})
	add_test(NAME tmpdir.left_empty COMMAND ${Python3_EXECUTABLE} -c
		"import os, sys; left = sorted(os.listdir(sys.argv[1])); print('left in the temporary folder:', *left); sys.exit(1 if left else 0)"
		${GLOW_TEST_TMPDIR})
	set_tests_properties(tmpdir.emptied PROPERTIES FIXTURES_SETUP tmpdir)
	set_tests_properties(tmpdir.left_empty PROPERTIES FIXTURES_CLEANUP tmpdir)
endfunction()

# glow_temp_folder_require() : the calling folder's tests so far take the folder and the fixture.
function(glow_temp_folder_require)
	get_property(tests DIRECTORY PROPERTY TESTS)
	list(REMOVE_ITEM tests tmpdir.emptied tmpdir.left_empty)
	foreach(test IN LISTS tests)
		set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TMPDIR=${GLOW_TEST_TMPDIR})
		set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED tmpdir)
	endforeach()
endfunction()
