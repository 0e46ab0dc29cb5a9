/* Decorated export names the toolkit binds at run time (name, then the size of the arguments). */
"_StgCreateBento@16" = StgCreateBento;
"_StgOpenBento@24" = StgOpenBento;
"_OmxstorSessionMetahandler@8" = OmxstorSessionMetahandler;
"_OmxstorAllocHandler@4" = OmxstorAllocHandler;
"_OmxstorFreeHandler@4" = OmxstorFreeHandler;
"_OmxstorContainerMetahandler@8" = OmxstorContainerMetahandler;
"_OmxstorCreateRefCon@12" = OmxstorCreateRefCon;
"_OmxstorDeleteRefCon@4" = OmxstorDeleteRefCon;
"_OmxstorSetHandlersTrace@12" = OmxstorSetHandlersTrace;
"_OmxstorForceCloseHandler@4" = OmxstorForceCloseHandler;
