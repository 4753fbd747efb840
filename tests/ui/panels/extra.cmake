# The settings dialog's tests open the tests' JACK server: they take turns with its other users.
list(APPEND ARG_PROPERTIES RESOURCE_LOCK jack_server)
