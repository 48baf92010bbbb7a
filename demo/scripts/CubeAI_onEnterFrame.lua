	-- 45 degrees a second about the vertical, whatever the frame rate.
	object.rotate ( this.getObject ( ), 0, 45 * application.getLastFrameTime ( ), 0, object.kGlobalSpace )
