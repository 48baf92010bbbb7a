	-- The sensor box tells the user when something first enters it.
	log.message ( "Something entered the sensor box: a sensor of ID " .. nOtherSensorID )
